package demo.faults;

import java.sql.Connection;
import java.sql.DriverManager;

/** Needs the module java.sql, which a runtime of java.base lacks. */
public class Records {
  public static void main(String[] args) throws Exception {
    try (Connection connection = DriverManager.getConnection(args[0])) {
      System.out.println(connection.getCatalog());
    }
  }
}
