/**
 * Installs an uncaught-exception handler, then throws from main. The argument chooses the
 * handler: "default" (Thread.setDefaultUncaughtExceptionHandler), "thread" (the main thread's
 * own), "both", "throwing" (a default handler that throws in turn), "exit" (one that calls
 * System.exit(3)) or "none"; "badToString" throws, with no handler, an exception whose toString
 * throws in turn.
 */
public class UncaughtHandler {
  /** An exception that cannot be described: its toString throws. */
  static class Undescribable extends RuntimeException {
    @Override
    public String toString() {
      throw new IllegalStateException("toString boom");
    }
  }

  public static void main(String[] args) {
    String kind = args.length > 0 ? args[0] : "none";
    Thread.UncaughtExceptionHandler print =
        (thread, e) -> System.out.println(kind + " handler got " + e + " in " + thread.getName());
    switch (kind) {
      case "default":
        Thread.setDefaultUncaughtExceptionHandler(print);
        break;
      case "thread":
        Thread.currentThread().setUncaughtExceptionHandler(print);
        break;
      case "both":
        Thread.setDefaultUncaughtExceptionHandler(
            (thread, e) -> System.out.println("default handler passed over"));
        Thread.currentThread().setUncaughtExceptionHandler(print);
        break;
      case "throwing":
        Thread.setDefaultUncaughtExceptionHandler(
            (thread, e) -> {
              print.uncaughtException(thread, e);
              throw new IllegalArgumentException("handler boom");
            });
        break;
      case "exit":
        Thread.setDefaultUncaughtExceptionHandler(
            (thread, e) -> {
              print.uncaughtException(thread, e);
              System.exit(3);
            });
        break;
      case "badToString":
        throw new Undescribable();
      default:
        break;
    }
    throw new IllegalStateException("uncaught " + kind);
  }
}
