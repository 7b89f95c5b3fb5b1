/* Stands for a web engine module that is not the program's: built with
   TESSALY_ENTRY it has the entry point but, like a module of another build,
   refuses every program; built without, it has none. */
#ifdef TESSALY_ENTRY
__attribute__((visibility("default"))) void* tessaly_web_engine(const char* build) {
  (void)build;
  return 0;
}
#else
__attribute__((visibility("default"))) int tessaly_not_an_engine(void) { return 0; }
#endif
