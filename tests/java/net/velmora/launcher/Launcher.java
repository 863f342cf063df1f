package net.velmora.launcher;

import java.lang.management.ManagementFactory;

/** The main class of the sample application: reports the options and arguments it was given. */
public class Launcher {
  public static void main(String[] args) {
    System.out.println("Quelbrook started");
    System.out.println("class.path [" + System.getProperty("java.class.path") + "]");
    for (String input : ManagementFactory.getRuntimeMXBean().getInputArguments()) {
      System.out.println("input [" + input + "]");
    }
    for (String arg : args) {
      System.out.println("arg [" + arg + "]");
    }
  }
}
