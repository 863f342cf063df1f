/** The modular application of the bundle tests: a main module that needs a module of its own and one of the runtime's. */
module demo.hello {
  requires demo.text;
  requires java.logging;
}
