package demo.store;

import java.net.InetAddress;
import java.net.ServerSocket;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * The service of the service tests, doing what a server does: it keeps a count of its runs
 * in its working directory (the unit's state directory), writes a temporary file, listens
 * on a loopback port, says who and where it is, and then waits until it is stopped.
 */
public class Store {
  public static void main(String[] args) throws Exception {
    Path count = Path.of("runs");
    int runs = Files.exists(count) ? Integer.parseInt(Files.readString(count).trim()) + 1 : 1;
    Files.writeString(count, runs + "\n");
    Files.delete(Files.createTempFile("store", ".tmp"));
    try (ServerSocket server = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
      System.out.println("store " + System.getProperty("store.version") + ", run " + runs + " as "
          + System.getProperty("user.name") + " in " + System.getProperty("user.dir") + ", state "
          + System.getenv("STATE_DIRECTORY") + ": [" + String.join("|", args) + "]");
      System.out.flush();
      Thread.sleep(Long.MAX_VALUE);
    }
  }
}
