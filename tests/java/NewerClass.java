/** A plain main class, which the tests turn into one for a newer Java by its class file version. */
public class NewerClass {
  public static void main(String[] args) {
    System.out.println("main ran");
  }
}
