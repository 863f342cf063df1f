import java.util.concurrent.CountDownLatch;

/** Starts a non-daemon thread that prints only after main has returned. */
public class LateThread {
  static final CountDownLatch mainReturned = new CountDownLatch(1);

  public static void main(String[] args) {
    Thread late = new Thread(LateThread::printLate);
    late.start();
    System.out.println("main returns");
    mainReturned.countDown();
  }

  static void printLate() {
    try {
      mainReturned.await();
      Thread.sleep(300);
    } catch (InterruptedException e) {
      throw new RuntimeException(e);
    }
    System.out.println("thread after main");
  }
}
