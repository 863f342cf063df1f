/** A main method that is neither public nor in a public class. */
class HiddenMain {
  private static void main(String[] args) {
    System.out.println("private main with " + args.length + " argument(s)");
  }
}
