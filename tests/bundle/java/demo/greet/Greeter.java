package demo.greet;

import demo.words.Words;
import java.io.IOException;

/** The bundled application of the bundle tests: its output shows the JVM, the options and the class path. */
public class Greeter {
  public static void main(String[] args) throws Exception {
    // Training runs for the tests of kelvo-bundle --cds: one that fails, one that never
    // ends, one whose exit status is the number of lines it reads, one that opens a window.
    String mode = System.getProperty("greeter.mode");
    if ("fail".equals(mode)) {
      throw new IllegalStateException("greeter.mode is fail");
    } else if ("hang".equals(mode)) {
      Thread.sleep(Long.MAX_VALUE);
    } else if ("read".equals(mode)) {
      System.exit(countLines());
    } else if ("window".equals(mode)) {
      // By name, so that the bundles of the other modes need no java.desktop.
      Class.forName("java.awt.Frame").getConstructor().newInstance();
    } else if ("child".equals(mode)) {
      // A child java with this program's class path, as a program that starts one gives it.
      Process child = new ProcessBuilder(System.getProperty("java.home") + "/bin/java", "-cp",
          System.getProperty("java.class.path"), "-Dgreeter.mode=child of " + args[0],
          "demo.greet.Greeter").inheritIO().start();
      System.exit(child.waitFor());
    }
    System.out.println("greeter on " + System.getProperty("os.arch") + ", mode "
        + mode + ": " + Words.join(args));
  }

  private static int countLines() throws IOException {
    int lines = 0;
    for (int c; (c = System.in.read()) != -1; ) {
      lines += c == '\n' ? 1 : 0;
    }
    return lines;
  }
}
