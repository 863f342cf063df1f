/* The option parser from C: a table, a parse, the error, the values and the help text. */

#include "dropt_c_api.h"

#include <stdbool.h>
#include <stdlib.h>

#include "dropt.h"

/* The handlers write through the dest pointers in the table, so the locals must outlive the parse,
   and an option that is absent or refused leaves the starting value to be printed. */
char* dropt_c_api_run(char** argv) {
  bool verbose = false;
  int level = 0;
  char const* name = NULL;
  dropt_option const options[] = {
      {'v', "verbose", "Prints more.", NULL, dropt_handle_bool, &verbose, dropt_attr_optional_value,
       0},
      {'l', "level", "Sets the level.", "n", dropt_handle_int, &level, 0, 0},
      {'\0', "name", "Names it.", "text", dropt_handle_string, &name, 0, 0},
      {'\0', NULL, NULL, NULL, NULL, NULL, 0, 0},
  };
  dropt_context* context = dropt_new_context(options);
  if (context == NULL) {
    return NULL;
  }
  /* Set before the parse, because names are looked up with this comparison; without it "--VERBOSE"
     would not match "verbose". */
  dropt_set_strncmp(context, dropt_strnicmp);
  /* With -1 the parse runs to the NULL entry. The result points into argv at the first argument
     left, so *rest is NULL when none remains. */
  char** rest = dropt_parse(context, -1, argv);
  dropt_error error = dropt_get_error(context);
  char* help = dropt_get_help(context, NULL);
  char* text = dropt_asprintf("error %d [%s] verbose %d level %d name %s rest %s\n%s", (int)error,
                              dropt_get_error_message(context), (int)verbose, level,
                              name != NULL ? name : "(none)", *rest != NULL ? *rest : "(none)",
                              help != NULL ? help : "(no help)");
  /* Only help and the returned text are released with free; the error message is taken from the
     context, so it is formatted before the context goes. */
  free(help);
  dropt_free_context(context);
  return text;
}
