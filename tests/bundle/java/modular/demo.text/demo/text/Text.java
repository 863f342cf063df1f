package demo.text;

/** Joins arguments in brackets, separated by '|'. */
public class Text {
  public static String join(String[] words) {
    return "[" + String.join("|", words) + "]";
  }
}
