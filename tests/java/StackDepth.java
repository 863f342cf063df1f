/** Prints how many frames deep main's thread recurses before its stack overflows. */
public class StackDepth {
  static int depth;

  static void down() {
    depth++;
    down();
  }

  public static void main(String[] args) {
    try {
      down();
    } catch (StackOverflowError e) {
      System.out.println(depth);
    }
  }
}
