import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;

/**
 * Prints the class path the JVM was created with and java.class.path as the program sees it;
 * with "spawn" as the argument, also what a child java started with that class path prints
 * ("child" as the argument makes this the child). The class path the JVM was created with is read through jdk.internal.misc.VM,
 * which needs --add-exports=java.base/jdk.internal.misc=ALL-UNNAMED.
 */
public class ClassPathProbe {
  public static void main(String[] args) throws Exception {
    if (args.length > 0 && args[0].equals("child")) {
      System.out.println("child ran");
      return;
    }
    Object created =
        Class.forName("jdk.internal.misc.VM")
            .getMethod("getSavedProperty", String.class)
            .invoke(null, "java.class.path");
    System.out.println("created with [" + created + "]");
    String classPath = System.getProperty("java.class.path");
    System.out.println("class.path [" + classPath + "]");
    if (args.length == 0 || !args[0].equals("spawn")) return;
    String java = System.getProperty("java.home") + "/bin/java";
    Process child =
        new ProcessBuilder(java, "-cp", classPath, "ClassPathProbe", "child")
            .redirectErrorStream(true)
            .start();
    ByteArrayOutputStream output = new ByteArrayOutputStream();
    try (InputStream in = child.getInputStream()) {
      in.transferTo(output);
    }
    System.out.print(output.toString(StandardCharsets.UTF_8));
    System.out.println("child status " + child.waitFor());
  }
}
