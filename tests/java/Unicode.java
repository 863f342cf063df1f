/** Holds a main class whose name has a code point above U+FFFF (U+1D400). */
public class Unicode {
  public static class \uD835\uDC00 {
    public static void main(String[] args) {
      System.out.println("nested main class with " + args.length + " argument(s)");
    }
  }
}
