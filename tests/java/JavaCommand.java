import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;

/** Prints the property sun.java.command, by which monitoring tools name the application. */
public class JavaCommand {
  public static void main(String[] args) {
    PrintStream out =
        new PrintStream(new FileOutputStream(FileDescriptor.out), true, StandardCharsets.UTF_8);
    out.println("sun.java.command [" + System.getProperty("sun.java.command") + "]");
  }
}
