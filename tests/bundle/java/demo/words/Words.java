package demo.words;

/** Lives in a jar of its own, so that a bundle needs both of its class path entries; its
 * main is a second program of the same jars, for the tests of further launchers. */
public class Words {
  public static String join(String[] words) {
    return "[" + String.join("|", words) + "]";
  }

  public static void main(String[] args) {
    System.out.println("words in " + System.getProperty("user.dir") + ", mode "
        + System.getProperty("greeter.mode") + ": " + join(args));
  }
}
