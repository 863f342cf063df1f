/** Its main throws, so the launcher leaves an exception pending for the JVM to describe. */
public class Thrower {
  public static void main(String[] args) {
    System.out.println("before the throw");
    fail();
  }

  static void fail() {
    throw new IllegalStateException("boom");
  }
}
