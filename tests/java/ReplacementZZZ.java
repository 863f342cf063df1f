/**
 * Prints the code points of its own name. A test renames it: the placeholder ZZZ in the compiled
 * class becomes U+FFFD, which no Java source can spell in a name.
 */
public class ReplacementZZZ {
  public static void main(String[] args) {
    StringBuilder hex = new StringBuilder();
    String name = ReplacementZZZ.class.getName();
    for (int i = 0; i < name.length(); i += Character.charCount(name.codePointAt(i))) {
      hex.append(hex.length() > 0 ? " " : "").append(Integer.toHexString(name.codePointAt(i)));
    }
    System.out.println("main class {" + hex + "} with " + args.length + " argument(s)");
  }
}
