/** A library module of the modular application; packed without this descriptor it is an automatic module. */
module demo.text {
  exports demo.text;
}
