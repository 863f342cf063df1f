/** Prints what the module options among the JVM options did. */
public class Opens {
  public static void main(String[] args) {
    System.out.println(
        "java.lang open: " + Object.class.getModule().isOpen("java.lang", Opens.class.getModule()));
    System.out.println("module.path [" + System.getProperty("jdk.module.path") + "]");
  }
}
