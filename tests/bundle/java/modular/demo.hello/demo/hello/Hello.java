package demo.hello;

import demo.text.Text;
import java.util.logging.Level;

/** Prints the module it runs in, the JVM, the mode property and its arguments. */
public class Hello {
  public static void main(String[] args) {
    System.out.println(Hello.class.getModule().getName() + " on " + System.getProperty("os.arch")
        + " (" + Text.class.getModule().getDescriptor().isAutomatic() + ", " + Level.INFO.getName()
        + "), mode " + System.getProperty("hello.mode") + ": " + Text.join(args));
  }
}
