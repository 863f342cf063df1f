import java.lang.management.ManagementFactory;

/**
 * Summarises a large launch: the number of class path entries with the first and the last, and
 * how many of the properties kelvo.p0, kelvo.p1, ... are set and hold their own index.
 */
public class ScaleProbe {
  public static void main(String[] args) {
    String[] entries = System.getProperty("java.class.path").split(":", -1);
    System.out.println("entries " + entries.length);
    System.out.println("first [" + entries[0] + "]");
    System.out.println("last [" + entries[entries.length - 1] + "]");
    int set = 0;
    int right = 0;
    while (System.getProperty("kelvo.p" + set) != null) {
      if (System.getProperty("kelvo.p" + set).equals(Integer.toString(set))) {
        right++;
      }
      set++;
    }
    System.out.println("properties " + set + " right " + right);
    System.out.println("inputs " + ManagementFactory.getRuntimeMXBean().getInputArguments().size());
    System.out.println("args " + args.length);
  }
}
