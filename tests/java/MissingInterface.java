/** Implements an interface that fixtures.jar does not hold (AbsentInterface). */
public class MissingInterface implements AbsentInterface {
  public static void main(String[] args) {
    System.out.println("main ran");
  }
}

interface AbsentInterface {}
