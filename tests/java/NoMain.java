/** Has no main method at all. */
public class NoMain {
  public static void run(String[] args) {}
}
