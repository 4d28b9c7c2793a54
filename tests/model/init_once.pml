/*
 * init_once.pml - the one-time initialization's protocol, as src/platform/kernel32/init_once.cpp
 * and the inline fast path in <windows.h> run it, for Spin to check over every interleaving
 * of three callers on one record. README.md ("The one-time initialization's model") draws
 * its states.
 *
 * Each atomic operation of the code is one step here, and every step is seen by all callers
 * at once (sequential consistency): the memory orders are not modelled, the ThreadSanitizer
 * build's tests check them. The futex is taken as the kernel documents it.
 *
 * Checked, over every interleaving:
 *   - at most one callback runs at a time, and none after a success (asserts in the callback);
 *   - every caller returns: none sleeps for ever (Spin's invalid end states), and none goes
 *     round for ever while the others take their turns (no non-progress cycle, under weak
 *     fairness: the model has no progress label, so any cycle is one);
 *   - every caller that gets TRUE gets the one context (assert at the return);
 *   - the word always tells the truth (the monitor process): running, with or without
 *     waiters, exactly while an attempt holds the record; after the success, initialized
 *     with its context; otherwise fresh, so a failed or abandoned attempt leaves the record
 *     fresh for the next caller.
 *
 * Slips a developer could make, planted one at a time with -D (CMakeLists.txt, beside it,
 * says which check must reject each): NO_WAKE, WAKE_ONE, NO_ANNOUNCE, WRONG_VALUE,
 * NONATOMIC_END, NO_ABANDON, FAST_PATH_ONE_BIT, NO_CONTEXT_CHECK, NO_RELOAD.
 */

/* The word's states, as platform/init_once_state.h encodes them (platform_test compares the
   two). Decimal, since Spin reads no binary literals. */
#define STATE_MASK 3
#define FRESH 0
#define RUNNING 1
#define RUNNING_WITH_WAITERS 3
#define INITIALIZED 2

/* The value a sleeping caller waits on: only that state gives it. */
#ifdef WRONG_VALUE
/* slip: waits while the word says running without waiters, which it says again when a
   later attempt claims the record, an attempt that then ends without a wake-up */
#define SLEEPING_VALUE RUNNING
#else
#define SLEEPING_VALUE RUNNING_WITH_WAITERS
#endif

#define CALLERS 3
/* Per caller: attempts whose callback fails (FALSE, a refused context or an exception), and
   early returns from a futex wait (a signal, a spurious wake-up). Small, yet each path is
   taken; a bounded number of early returns is what lets Spin see a lost wake-up as a caller
   that sleeps for ever. */
#define FAILURES 1
#define EARLY_RETURNS 1

/* What a call to InitOnceExecuteOnce returned; THREW: the callback's exception left it. */
#define FALSE 0
#define TRUE 1
#define THREW 2

byte word = FRESH;  /* the INIT_ONCE word: its state and, once initialized, the context */
byte sleepers = 0;  /* the futex's queue on the word: bit i for caller i */

/* Ghost state, for the checks alone. */
byte holder = 0;          /* 1 + the caller whose attempt holds the record, 0 for none: set
                             with the compare-exchange that claims it, cleared with the
                             exchange that ends the attempt */
byte in_callback = 0;     /* callbacks running now */
bool succeeded = false;   /* set with the exchange that publishes the success */
byte the_context = 0;     /* the context that success published */

/* FutexWait(word, expected): returns at once if the word differs; otherwise sleeps until
   woken, or returns early within the caller's budget (an atomic, not a d_step, so that pan
   reports the early return as unreached if it can never happen). */
inline futex_wait(expected)
{
    d_step {
        if
        :: word != expected -> skip
        :: else -> sleepers = sleepers | me
        fi
    }
    if
    :: (sleepers & me) == 0 -> skip  /* woken, or never asleep */
    :: atomic {
           (sleepers & me) != 0 && early < EARLY_RETURNS ->
           early++;
           sleepers = sleepers & ~me
       }
    fi
}

inline futex_wake_all()
{
#ifdef WAKE_ONE
    /* slip: FUTEX_WAKE for one waiter, as if a wake-up were handed on */
    sleepers = sleepers & (sleepers - 1)
#else
    sleepers = 0
#endif
}

/* After the exchange: a wake-up only if someone announced a wait. */
inline wake_if_announced()
{
    if
#ifndef NO_WAKE
    :: before == RUNNING_WITH_WAITERS -> d_step { futex_wake_all(); before = 0 }
#endif
    :: else -> before = 0
    fi
}

/* The ghost state of a success, published with the exchange. */
inline note_success(success)
{
    if
    :: success -> succeeded = true; the_context = context
    :: else -> skip
    fi
}

/* EndAttempt(next): the exchange, then the wake-up. `success`: the attempt publishes its
   callback's context. */
inline end_attempt(next, success)
{
#ifdef NONATOMIC_END
    /* slip: a load and a store where the exchange should be; a waiter can announce itself
       between them, and the store erases that */
    before = word;
    d_step { word = next; holder = 0; note_success(success) }
#else
    d_step { before = word; word = next; holder = 0; note_success(success) }
#endif
    wake_if_announced()
}

/* RunInitFn: the callback, then the attempt's end. */
inline run_init_fn()
{
    d_step {
        assert(in_callback == 0);  /* at most one callback at a time */
        assert(!succeeded);        /* none after a success */
        in_callback++
    }
    /* The callback: TRUE with a context whose reserved bits are clear, TRUE with one whose
       aren't, FALSE, or an exception. */
    if
    :: d_step { context = mine; result = TRUE; in_callback-- }
    :: d_step { failures < FAILURES -> failures++; context = mine | 1; result = TRUE;
                in_callback-- }
    :: d_step { failures < FAILURES -> failures++; result = FALSE; in_callback-- }
    :: d_step { failures < FAILURES -> failures++; result = THREW; in_callback-- }
    fi;
    if
#ifdef NO_ABANDON
    /* slip: the guard's cleanup does not run (init_once_guard.c built without -fexceptions) */
    :: result == THREW -> skip
#else
    :: result == THREW -> end_attempt(FRESH, false)  /* the guard's cleanup */
#endif
    :: result == FALSE -> end_attempt(FRESH, false)
#ifdef NO_CONTEXT_CHECK
    /* slip: the context published without a look at its reserved bits */
    :: result == TRUE -> end_attempt(context | INITIALIZED, true)
#else
    :: result == TRUE && (context & STATE_MASK) != 0 ->
        d_step { result = FALSE; context = 0 }
        end_attempt(FRESH, false)
    :: result == TRUE && (context & STATE_MASK) == 0 ->
        end_attempt(context | INITIALIZED, true)
#endif
    fi
}

/* The load after a wait. */
inline reload()
{
#ifdef NO_RELOAD
    /* slip: goes round with the word it saw before the wait, and waits for a value gone */
    skip
#else
    seen = word
#endif
}

/* InitOnceExecuteOnceSlow. Each compare-exchange is the pair of options on whether the word
   is `seen`: on success the word becomes the next state, on failure `seen` takes the word's
   value. The code's is weak, but a spurious failure leaves `seen` as it was and goes round
   the loop again, into the state it was already in, so it adds nothing to the search. Locals
   are cleared as they die (seen, before, context, result), or states that differ only in
   them would be told apart. */
inline slow_path()
{
    seen = word;
    do
    :: (seen & STATE_MASK) == INITIALIZED ->
        d_step { context = seen & ~STATE_MASK; result = TRUE; seen = 0 }
        break
    :: (seen & STATE_MASK) == FRESH ->
        if
        :: d_step { word == seen -> word = RUNNING; holder = id + 1; seen = 0 }
            run_init_fn();
            break
        :: d_step { word != seen -> seen = word }
        fi
    :: (seen & STATE_MASK) == RUNNING ->
#ifdef NO_ANNOUNCE
        /* slip: sleeps on the running state it saw, without announcing itself, so the
           attempt's end has no reason to wake it */
        futex_wait(RUNNING);
        reload()
#else
        if
        :: d_step { word == seen -> word = RUNNING_WITH_WAITERS }
            futex_wait(SLEEPING_VALUE);
            reload()
        :: d_step { word != seen -> seen = word }
        fi
#endif
    :: (seen & STATE_MASK) == RUNNING_WITH_WAITERS ->
        futex_wait(SLEEPING_VALUE);
        reload()
    od
}

/* Declared first, so that the callers are processes 0 to 2. */
active [CALLERS] proctype caller()
{
    byte id = _pid;
    byte me = 1 << _pid;           /* its bit in the futex's queue */
    byte mine = (_pid + 1) * 4;    /* the context its callback stores: reserved bits clear */
    byte seen, before, context, result, failures, early;

call:
    /* InitOnceExecuteOnce's inline fast path: one load, a subtraction and a test */
    seen = word;
    if
#ifdef FAST_PATH_ONE_BIT
    /* slip: the initialized bit alone tested, which running-with-waiters has too */
    :: (seen & INITIALIZED) != 0 ->
        d_step { context = seen & ~STATE_MASK; result = TRUE; seen = 0 }
#else
    :: ((seen - INITIALIZED) & STATE_MASK) == 0 ->
        d_step { context = seen - INITIALIZED; result = TRUE; seen = 0 }
#endif
    :: else -> slow_path()
    fi;
    if
    :: result == TRUE ->
        d_step {
            assert(succeeded && context == the_context);  /* the one context */
            context = 0;
            result = FALSE
        }
    :: else ->
        d_step { context = 0; result = FALSE }
        /* after its own callback failed, a caller calls again or gives up */
        if
        :: goto call
        :: skip
        fi
    fi
}

#define WORD_TELLS_THE_TRUTH \
    ((holder != 0 && !succeeded && (word == RUNNING || word == RUNNING_WITH_WAITERS)) || \
     (holder == 0 && succeeded && (the_context & STATE_MASK) == 0 && \
      word == (the_context | INITIALIZED)) || \
     (holder == 0 && !succeeded && word == FRESH))

/* Runs only where the word lies, in any state reached. */
active proctype monitor()
{
end:
    atomic { !WORD_TELLS_THE_TRUTH -> assert(WORD_TELLS_THE_TRUTH) }
}
