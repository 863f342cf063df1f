package demo.greet;

import demo.words.Words;

/** The bundled application of the bundle tests: its output shows the JVM, the options and the class path. */
public class Greeter {
  public static void main(String[] args) {
    // A training run that fails, for the tests of kelvo-bundle --cds.
    if ("fail".equals(System.getProperty("greeter.mode"))) {
      throw new IllegalStateException("greeter.mode is fail");
    }
    System.out.println("greeter on " + System.getProperty("os.arch") + ", mode "
        + System.getProperty("greeter.mode") + ": " + Words.join(args));
  }
}
