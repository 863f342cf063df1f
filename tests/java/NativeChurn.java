import java.lang.invoke.MethodHandle;
import java.lang.invoke.MethodHandles;
import java.lang.invoke.MethodType;
import java.lang.reflect.Field;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Random;

/**
 * Allocates and frees native memory on 8 threads, in blocks of up to 8 MiB as a program's
 * buffers come, then prints the resident set size of the process: "rss KIB". sun.misc.Unsafe is
 * reached by reflection, which javac does not warn about.
 */
public class NativeChurn {
  public static void main(String[] args) throws Throwable {
    Class<?> unsafeClass = Class.forName("sun.misc.Unsafe");
    Field field = unsafeClass.getDeclaredField("theUnsafe");
    field.setAccessible(true);
    Object unsafe = field.get(null);
    MethodHandles.Lookup lookup = MethodHandles.lookup();
    MethodHandle allocate =
        lookup
            .findVirtual(unsafeClass, "allocateMemory", MethodType.methodType(long.class, long.class))
            .bindTo(unsafe);
    MethodHandle free =
        lookup
            .findVirtual(unsafeClass, "freeMemory", MethodType.methodType(void.class, long.class))
            .bindTo(unsafe);
    MethodHandle put =
        lookup
            .findVirtual(
                unsafeClass, "putByte", MethodType.methodType(void.class, long.class, byte.class))
            .bindTo(unsafe);
    Thread[] threads = new Thread[8];
    Throwable[] failure = new Throwable[1];
    for (int t = 0; t < threads.length; t++) {
      final int seed = t;
      threads[t] =
          new Thread(
              () -> {
                try {
                  Random random = new Random(seed);
                  long[] blocks = new long[8];
                  for (int round = 0; round < 40; round++) {
                    for (int i = 0; i < blocks.length; i++) {
                      long size = 1 + random.nextInt(8 << 20);
                      blocks[i] = (long) allocate.invokeExact(size);
                      // One byte a page: resident without the cost of filling the block.
                      for (long at = 0; at < size; at += 4096) {
                        put.invokeExact(blocks[i] + at, (byte) 1);
                      }
                    }
                    for (long block : blocks) {
                      free.invokeExact(block);
                    }
                  }
                } catch (Throwable e) {
                  failure[0] = e;
                }
              });
      threads[t].start();
    }
    for (Thread thread : threads) {
      thread.join();
    }
    if (failure[0] != null) {
      throw failure[0];
    }
    for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
      if (line.startsWith("VmRSS:")) {
        System.out.println("rss " + line.replaceAll("[^0-9]", ""));
      }
    }
  }
}
