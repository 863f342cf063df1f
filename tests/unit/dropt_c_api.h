#pragma once
// A C caller of the option parser (dropt_c_api.c), so that dropt.h is compiled as C as well.

#ifdef __cplusplus
extern "C" {
#endif

/// Parses argv (ended by a NULL entry) against a small table of C, case-insensitively; returns a
/// heap text (released with free) of the error, the values, the first argument left and the help.
char* dropt_c_api_run(char** argv);

#ifdef __cplusplus
}
#endif
