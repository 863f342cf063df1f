/** Its static initializer throws, so the class cannot be initialised and main never runs. */
public class InitThrows {
  static {
    fail();
  }

  public static void main(String[] args) {
    System.out.println("main ran");
  }

  static void fail() {
    throw new IllegalStateException("static boom");
  }
}
