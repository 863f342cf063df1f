/** An exception ends another thread, not main: main itself returns normally. */
public class ThreadThrows {
  public static void main(String[] args) throws InterruptedException {
    Thread worker = new Thread(ThreadThrows::fail, "worker");
    worker.start();
    worker.join();
    System.err.println("main saw the worker end");
  }

  static void fail() {
    throw new IllegalStateException("worker boom");
  }
}
