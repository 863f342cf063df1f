import java.util.Map;

/** Summarises a large launch: the number and total length of the arguments and of the environment. */
public class LaunchSize {
  public static void main(String[] args) {
    long argChars = 0;
    for (String arg : args) {
      argChars += arg.length();
    }
    long envChars = 0;
    for (Map.Entry<String, String> variable : System.getenv().entrySet()) {
      envChars += variable.getKey().length() + variable.getValue().length();
    }
    System.out.println("args " + args.length + " chars " + argChars);
    System.out.println("env " + System.getenv().size() + " chars " + envChars);
  }
}
