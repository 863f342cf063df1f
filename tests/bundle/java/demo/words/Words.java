package demo.words;

/** Lives in a jar of its own, so that a bundle needs both of its class path entries. */
public class Words {
  public static String join(String[] words) {
    return "[" + String.join("|", words) + "]";
  }
}
