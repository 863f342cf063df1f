package demo;

import java.lang.management.ManagementFactory;
import java.util.List;

/** Shows what the launcher handed to the Java program. */
public final class KelvoDemo {
  private KelvoDemo() {}

  public static void main(String[] args) {
    System.out.println("Hello from Java " + System.getProperty("java.version") + ", started by Kelvo");
    System.out.println("java.home: " + System.getProperty("java.home"));
    List<String> options = ManagementFactory.getRuntimeMXBean().getInputArguments();
    System.out.println("JVM options (" + options.size() + "):");
    for (String option : options) {
      System.out.println("  " + option);
    }
    System.out.println("Arguments (" + args.length + "):");
    for (int i = 0; i < args.length; i++) {
      String arg = args[i];
      // The code point count shows that a character beyond U+FFFF arrived whole.
      System.out.println("  [" + i + "] " + arg + " (code points: "
          + arg.codePointCount(0, arg.length()) + ")");
    }
  }
}
