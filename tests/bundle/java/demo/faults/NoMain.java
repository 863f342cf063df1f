package demo.faults;

/** A class named as a main class that has no main. */
public class NoMain {
  public static void run(String[] args) {}
}
