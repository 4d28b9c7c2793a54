/* Included before each source of the project's hardened builds (Hardening.cmake): the level is
 * at least 2, and a higher one that the compiler or the command line defines holds. */
#if !defined(_FORTIFY_SOURCE) || _FORTIFY_SOURCE < 2
#undef _FORTIFY_SOURCE
#define _FORTIFY_SOURCE 2
#endif
