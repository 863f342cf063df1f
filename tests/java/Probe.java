import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.PrintStream;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.util.TreeMap;

/**
 * Prints what reached the JVM: the arguments (text and code points), the class path, the working
 * directory, the system properties named kelvo.* and the JVM's input arguments.
 */
public class Probe {
  public static void main(String[] args) {
    // UTF-8 whatever the locale, so that a test can compare the bytes it passed in.
    PrintStream out =
        new PrintStream(new FileOutputStream(FileDescriptor.out), true, StandardCharsets.UTF_8);
    out.println("args " + args.length);
    for (int i = 0; i < args.length; i++) {
      out.println("arg " + i + " [" + args[i] + "] {" + codePoints(args[i]) + "}");
    }
    out.println("class.path [" + System.getProperty("java.class.path") + "]");
    out.println("user.dir [" + System.getProperty("user.dir") + "]");
    TreeMap<String, String> properties = new TreeMap<>();
    for (String name : System.getProperties().stringPropertyNames()) {
      if (name.startsWith("kelvo.")) {
        properties.put(name, System.getProperty(name));
      }
    }
    for (String name : properties.keySet()) {
      out.println("property " + name + " [" + properties.get(name) + "]");
    }
    for (String input : ManagementFactory.getRuntimeMXBean().getInputArguments()) {
      out.println("input [" + input + "]");
    }
  }

  static String codePoints(String s) {
    StringBuilder hex = new StringBuilder();
    for (int i = 0; i < s.length(); i += Character.charCount(s.codePointAt(i))) {
      if (hex.length() > 0) {
        hex.append(' ');
      }
      hex.append(Integer.toHexString(s.codePointAt(i)));
    }
    return hex.toString();
  }
}
