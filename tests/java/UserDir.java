import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;

/**
 * Prints the working directory (user.dir) and, for each argument, the text of the file it names,
 * a relative name taken from the working directory as every file the program opens.
 */
public class UserDir {
  public static void main(String[] args) {
    PrintStream out =
        new PrintStream(new FileOutputStream(FileDescriptor.out), true, StandardCharsets.UTF_8);
    out.println("user.dir [" + System.getProperty("user.dir") + "]");
    for (String arg : args) {
      try {
        String text = new String(Files.readAllBytes(Paths.get(arg)), StandardCharsets.UTF_8);
        out.println("file " + arg + " [" + text + "]");
      } catch (IOException e) {
        out.println("file " + arg + " unreadable: " + e.getClass().getSimpleName());
      }
    }
  }
}
