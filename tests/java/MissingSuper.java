/** Extends a class that fixtures.jar does not hold (AbsentBase). */
public class MissingSuper extends AbsentBase {
  public static void main(String[] args) {
    System.out.println("main ran");
  }
}

class AbsentBase {}
