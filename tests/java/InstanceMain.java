/** Its main is not static, so it is no entry point for the launcher. */
public class InstanceMain {
  public void main(String[] args) {}
}
