/** Registers a shutdown hook, says "ready" and waits for a signal to end the process. */
public class AwaitSignal {
  public static void main(String[] args) throws InterruptedException {
    Runtime.getRuntime().addShutdownHook(new Thread(() -> System.out.println("hook ran")));
    System.out.println("ready");
    Thread.sleep(30_000);
    System.out.println("no signal came");
  }
}
