/* Preloaded into velt-render by tests (LD_PRELOAD) to send the process a signal at one chosen
   moment, the way a user's Ctrl-C would arrive there, without depending on timing:

     VELT_SIGNAL_AT=load:TEXT   when the program loads a library whose path contains TEXT (dlopen)
     VELT_SIGNAL_AT=move:TEXT   when it links or renames a file to a name beginning with TEXT
     VELT_SIGNAL=N              the signal's number (SIGINT when unset)

   The signal is sent once, to the whole process, before the call itself goes ahead. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static atomic_int sent;

static void signalIf (const char* kind, const char* path)
{
    const char* at = getenv ("VELT_SIGNAL_AT");
    const size_t length = strlen (kind);

    if (at == NULL || path == NULL || strncmp (at, kind, length) != 0 || at[length] != ':')
        return;

    const char* text = at + length + 1;

    if (strcmp (kind, "move") == 0)
    {
        const char* slash = strrchr (path, '/');
        const char* name = slash != NULL ? slash + 1 : path;
        if (strncmp (name, text, strlen (text)) != 0)
            return;
    }
    else if (strstr (path, text) == NULL)
        return;

    int none = 0;
    if (! atomic_compare_exchange_strong (&sent, &none, 1))
        return;

    const char* number = getenv ("VELT_SIGNAL");
    kill (getpid(), number != NULL ? atoi (number) : SIGINT);
}

#define NEXT(name) ((__typeof__ (&name)) dlsym (RTLD_NEXT, #name))

void* dlopen (const char* file, int mode)
{
    signalIf ("load", file);
    return NEXT (dlopen) (file, mode);
}

int linkat (int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    signalIf ("move", to);
    return NEXT (linkat) (fromFolder, from, toFolder, to, flags);
}

int link (const char* from, const char* to)
{
    signalIf ("move", to);
    return NEXT (link) (from, to);
}

int rename (const char* from, const char* to)
{
    signalIf ("move", to);
    return NEXT (rename) (from, to);
}

int renameat (int fromFolder, const char* from, int toFolder, const char* to)
{
    signalIf ("move", to);
    return NEXT (renameat) (fromFolder, from, toFolder, to);
}

int renameat2 (int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    signalIf ("move", to);
    return NEXT (renameat2) (fromFolder, from, toFolder, to, flags);
}
