/*
 * init_once.pml - the one-time initialization's protocol, as src/platform/kernel32/init_once.cpp
 * and the inline fast path in <windows.h> run it, for Spin to check over every interleaving
 * of three callers on one record, and over every run of them that never ends.
 * docs/verification.md ("The one-time initialization's model") draws its states and says
 * what is proved here and what elsewhere.
 *
 * Each atomic operation of the code is one step here, and every step is seen by all callers
 * at once (sequential consistency): the memory orders are not modelled. The futex is taken
 * as the kernel gives it: a wait returns at once if the word differs; otherwise it sleeps,
 * or returns early (a signal, a spurious wake-up) as a choice taken instead of sleeping, as
 * often as it likes; a sleeper leaves only when woken, and a wake-up wakes every sleeper.
 *
 * Checked, over every interleaving, each property by a bit of its own whose name a failed
 * assertion prints (CHECK):
 *   - at most one attempt holds the record at a time, so at most one callback runs, and
 *     none begins after the success (at the claim);
 *   - a caller returns what its own attempt gave: TRUE if its callback succeeded (TRUE or
 *     another nonzero BOOL), FALSE if its callback failed or its context was refused, the
 *     exception if it threw; a caller whose call made no attempt of its own gets TRUE, and
 *     only from the word the success published; every caller that gets TRUE gets the one
 *     context (at the return, and where it takes TRUE);
 *   - the word always tells the truth (the monitor process): running, with or without
 *     waiters, while an attempt holds the record; once no attempt holds it, initialized with
 *     the success's context, whose reserved bits are clear, or else fresh, so that a failed
 *     or abandoned attempt leaves the record fresh for the next caller;
 *   - every caller returns: none sleeps for ever (an invalid end state: no early return can
 *     save a lost wake-up, since an early return is not a way out of a sleep), and none goes
 *     round for ever while the others take their turns (no non-progress cycle under weak
 *     fairness: the model has no progress label, so any cycle is one, and early returns
 *     unbounded in number make no cycle of their own, since they need a holder that never
 *     moves; without fairness they do, and a search without it must find that cycle).
 *
 * Slips a developer could make, planted one at a time with -D: CMakeLists.txt, beside it,
 * names each and the check that must reject it.
 */

/* The word's states, as platform/init_once_state.h encodes them (platform_test compares the
   two, as the C preprocessor resolves these lines). Decimal, since Spin reads no binary
   literals. */
#define STATE_MASK 3
#define FRESH 0
#define RUNNING 1
#define RUNNING_WITH_WAITERS 3
#define INITIALIZED 2

/* The value a sleeping caller waits on, the code's too (platform_test compares it): only
   that state gives it. */
#ifdef WRONG_VALUE
/* slip: waits while the word says running without waiters, which it says again when a
   later attempt claims the record, an attempt that then ends without a wake-up */
#define SLEEPING_VALUE RUNNING
#else
#define SLEEPING_VALUE RUNNING_WITH_WAITERS
#endif

#define CALLERS 3
/* Per caller, the attempts whose callback fails (FALSE, a refused context or an exception):
   one is enough for each path to be taken, two for a caller to fail twice (-DFAILURES=2, by
   hand). Early returns from the futex wait have no bound. */
#ifndef FAILURES
#define FAILURES 1
#endif

/* BOOLs, as a callback returns them: FALSE, TRUE, or another nonzero value, which is TRUE
   to the platform. A call returns FALSE or TRUE, or THREW: the callback's exception left it.
   NO_ATTEMPT: the call has made no attempt of its own. */
#define FALSE 0
#define TRUE 1
#define NONZERO 2
#define THREW 3
#define NO_ATTEMPT 4

/* Each property holds its bit only for the instant of its check, so that the states do not
   tell them apart; a failed check prints the property's name. */
#define CHECK(property, holds) property = (holds); assert(property); property = 0
bit one_attempt_at_a_time, no_attempt_after_success;
bit own_attempt_decides, no_failure_without_attempt;
bit true_only_from_the_success, true_gives_the_context;
bit running_while_held, initialized_after_success, fresh_otherwise, context_bits_clear;
/* Not a property: asserted only with -DWITNESS_SECOND_ATTEMPT, for pan to refute, since a
   caller that calls again after its failure is what lets the attempts outnumber the callers
   (an attempt after a failure with two callers waiting on it, a fourth attempt). */
bit no_second_attempt;

byte word = FRESH;  /* the INIT_ONCE word: its state and, once initialized, the context */
byte sleepers = 0;  /* the futex's queue on the word: bit i for caller i */

/* Ghost state, for the checks alone. */
byte holders = 0;         /* bit i: caller i's attempt holds the record, from the claim to
                             the exchange that ends the attempt */
bool succeeded = false;   /* set with the exchange that publishes the success */
byte the_context = 0;     /* the context that success published */

/* FutexWait(word, expected). */
inline futex_wait(expected)
{
    if
    :: word != expected                                    /* returns at once */
    :: d_step { word == expected -> sleepers = sleepers | me }
        (sleepers & me) == 0                               /* asleep until a wake-up */
    :: word == expected                                    /* returns early instead */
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
    d_step { word = next; holders = holders & ~me; note_success(success) }
#else
    d_step { before = word; word = next; holders = holders & ~me; note_success(success) }
#endif
    wake_if_announced()
}

/* How RunInitFn reads the callback's BOOL. */
#ifdef BOOL_IS_ONE
/* slip: compared with TRUE, so another nonzero value is taken for a failure */
#define CALLBACK_FAILED (result != TRUE)
#else
#define CALLBACK_FAILED (result == FALSE)
#endif
#define CALLBACK_RETURNED (result != THREW && !CALLBACK_FAILED)

/* How it checks the context's reserved bits. */
#if defined(NO_CONTEXT_CHECK)
/* slip: the context published without a look at its reserved bits */
#define REFUSED(context) false
#elif defined(CONTEXT_CHECK_LOW_BIT)
/* slip: the low bit alone tested, so a context with the other one set is published */
#define REFUSED(context) ((context & 1) != 0)
#elif defined(CONTEXT_CHECK_HIGH_BIT)
/* slip: the high bit alone tested */
#define REFUSED(context) ((context & 2) != 0)
#elif defined(CONTEXT_CHECK_TWO_STATES)
/* slip: a context refused if it would read as running or initialized, with the state that
   has both bits forgotten */
#define REFUSED(context) \
    ((context & STATE_MASK) == RUNNING || (context & STATE_MASK) == INITIALIZED)
#else
#define REFUSED(context) ((context & STATE_MASK) != 0)
#endif

/* RunInitFn, with PlatformCallInitFn's guard: the callback, then the attempt's end. `own`
   takes what the call must return for the callback's outcome. */
inline run_init_fn()
{
    /* The callback: a nonzero BOOL with a context whose reserved bits are clear; within its
       failures, TRUE with a context that has either or both of them set, FALSE, or an
       exception. The code reads every nonzero BOOL alike, so the one success tried is a
       nonzero value other than TRUE, which a comparison with TRUE would misread; TRUE beside
       it would add states and no outcome. */
    if
    :: d_step { context = mine; result = NONZERO; own = TRUE }
    :: d_step { failures < FAILURES -> failures++; context = mine | 1; result = TRUE;
                own = FALSE }
    :: d_step { failures < FAILURES -> failures++; context = mine | 2; result = TRUE;
                own = FALSE }
    :: d_step { failures < FAILURES -> failures++; context = mine | 3; result = TRUE;
                own = FALSE }
    :: d_step { failures < FAILURES -> failures++; result = FALSE; own = FALSE }
    :: d_step { failures < FAILURES -> failures++; result = THREW; own = THREW }
    fi;
#ifdef GUARD_ALWAYS_ABANDONS
    /* slip: the guard's cleanup runs on a normal return too (its pending record is never
       cleared), ending the attempt as failed before RunInitFn ends it again */
    if
    :: result != THREW -> end_attempt(FRESH, false)
    :: else -> skip
    fi;
#endif
    if
#ifdef NO_ABANDON
    /* slip: the guard's cleanup does not run (init_once_guard.c built without -fexceptions) */
    :: result == THREW -> skip
#else
    :: result == THREW -> end_attempt(FRESH, false)  /* the guard's cleanup */
#endif
    :: d_step { result != THREW && CALLBACK_FAILED -> result = FALSE; context = 0 }
        end_attempt(FRESH, false)
#ifdef REFUSAL_STORES_CONTEXT
    /* slip: the refused context's attempt ends with the context for its word, the success's
       line copied without its state */
    :: d_step { CALLBACK_RETURNED && REFUSED(context) -> result = FALSE }
        end_attempt(context, false);
        context = 0
#else
    :: d_step { CALLBACK_RETURNED && REFUSED(context) -> result = FALSE; context = 0 }
        end_attempt(FRESH, false)
#endif
    :: d_step { CALLBACK_RETURNED && !REFUSED(context) -> result = TRUE }
        end_attempt(context | INITIALIZED, true)
    fi
}

/* A caller that makes no attempt of its own takes TRUE from the word it loaded, which the
   success must have published by then. */
#define TAKES_TRUE \
    CHECK(true_only_from_the_success, succeeded && seen == (the_context | INITIALIZED)); \
    result = TRUE; seen = 0

/* The load after a wait. */
inline reload()
{
#ifdef NO_RELOAD
    /* slip: goes round with the word it saw before the wait, and waits for a value gone */
    skip
#else
    seen = word
#endif
#ifdef WAITER_TAKES_TRUE
    /* slip: a caller woken takes the wake-up for the success, and the word for initialized */
    ;
    seen = (seen & ~STATE_MASK) | INITIALIZED
#endif
#ifdef WAITS_FOR_SUCCESS
    /* slip: a caller that waited waits on until the record is initialized, so a record
       left fresh by a failure waits for another caller to claim it */
    ;
    do
    :: (seen & STATE_MASK) == INITIALIZED -> break
    :: else -> futex_wait(SLEEPING_VALUE); seen = word
    od
#endif
#ifdef WAITER_SHARES_FAILURE
    /* slip: a caller that waited and finds the record fresh again returns FALSE, as if the
       attempt it waited for had been its own */
    ;
    if
    :: (seen & STATE_MASK) == FRESH -> d_step { result = FALSE; seen = 0 }
        break
    :: else -> skip
    fi
#endif
}

/* The claim, which begins an attempt: the word becomes running. */
#ifdef WITNESS_SECOND_ATTEMPT
#define WITNESS CHECK(no_second_attempt, failures == 0);
#else
#define WITNESS
#endif
#define CLAIM \
    WITNESS \
    CHECK(one_attempt_at_a_time, holders == 0); \
    CHECK(no_attempt_after_success, !succeeded); \
    word = RUNNING; \
    holders = holders | me; \
    seen = 0

/* How the slow path tells the word's states apart. */
#ifdef SLOW_PATH_ONE_BIT
/* slip: by the running bit alone, which takes an initialized record for a fresh one */
#define STATE_OF(word) (word & RUNNING)
#else
#define STATE_OF(word) (word & STATE_MASK)
#endif

/* What the slow path hands out of an initialized word. */
#ifdef CONTEXT_NOT_MASKED
/* slip: the word itself, its state bits with it */
#define CONTEXT_OF(word) (word)
#else
#define CONTEXT_OF(word) (word & ~STATE_MASK)
#endif

/* InitOnceExecuteOnceSlow. Each compare-exchange is the pair of options on whether the word
   is `seen`: on success the word becomes the next state, on failure `seen` takes the word's
   value. The code's is weak, but a spurious failure leaves `seen` as it was and goes round
   the loop again, into the state it was already in, so it adds nothing to the search. Locals
   are cleared as they die (seen, before, context, result, own), or states that differ only
   in them would be told apart. */
inline slow_path()
{
    seen = word;
    do
    :: STATE_OF(seen) == INITIALIZED ->
        d_step { context = CONTEXT_OF(seen); TAKES_TRUE }
        break
    :: STATE_OF(seen) == FRESH ->
#ifdef NONATOMIC_CLAIM
        /* slip: the claim is a store after the load that saw the record fresh */
        d_step { CLAIM }
        run_init_fn();
        break
#else
        if
        :: d_step { word == seen -> CLAIM }
            run_init_fn();
            break
        :: d_step { word != seen -> seen = word }
        fi
#endif
    :: STATE_OF(seen) == RUNNING ->
#if defined(NO_ANNOUNCE)
        /* slip: sleeps on the running state it saw, without announcing itself, so the
           attempt's end has no reason to wake it */
        futex_wait(RUNNING);
        reload()
#elif defined(ANNOUNCE_BY_STORE)
        /* slip: announces itself with a store after the load that saw the record running,
           which may have ended since */
        word = RUNNING_WITH_WAITERS;
        futex_wait(SLEEPING_VALUE);
        reload()
#elif defined(CLAIM_WHILE_RUNNING)
        /* slip: the fresh case copied here whole, so a caller that finds the record running
           takes it (compare-exchange 01 -> 01) and runs the callback */
        if
        :: d_step { word == seen -> CLAIM }
            run_init_fn();
            break
        :: d_step { word != seen -> seen = word }
        fi
#else
        if
        :: d_step { word == seen -> word = RUNNING_WITH_WAITERS }
            futex_wait(SLEEPING_VALUE);
            reload()
        :: d_step { word != seen -> seen = word }
        fi
#endif
    :: STATE_OF(seen) == RUNNING_WITH_WAITERS ->
        futex_wait(SLEEPING_VALUE);
        reload()
    od
}

/* What a call returns, checked; then its locals die. */
#define RETURNS \
    CHECK(own_attempt_decides, own == NO_ATTEMPT || result == own); \
    CHECK(no_failure_without_attempt, own != NO_ATTEMPT || result == TRUE); \
    CHECK(true_gives_the_context, result != TRUE || context == the_context); \
    context = 0; \
    own = 0; \
    result = FALSE

/* How the fast path tells an initialized word. */
#ifdef FAST_PATH_ONE_BIT
/* slip: the initialized bit alone tested, which running-with-waiters has too */
#define FAST_PATH_TAKES(seen) ((seen & INITIALIZED) != 0)
#else
#define FAST_PATH_TAKES(seen) (((seen - INITIALIZED) & STATE_MASK) == 0)
#endif

/* Declared first, so that the callers are processes 0 to 2. */
active [CALLERS] proctype caller()
{
    byte me = 1 << _pid;           /* its bit in the futex's queue and among the holders */
    byte mine = (_pid + 1) * 4;    /* the context its callback stores: reserved bits clear */
    byte seen, before, context, result, failures, own;

call:
    own = NO_ATTEMPT;
    /* InitOnceExecuteOnce's inline fast path: one load, a subtraction and a test */
    seen = word;
    if
    :: FAST_PATH_TAKES(seen) -> d_step { context = seen - INITIALIZED; TAKES_TRUE }
    :: else -> slow_path()
    fi;
    /* the return, and after its own attempt failed, a caller calls again or gives up */
    if
    :: d_step { result == TRUE -> RETURNS }
    :: d_step { result != TRUE -> RETURNS }
        goto call
    :: d_step { result != TRUE -> RETURNS }
    fi
}

/* Runs only where the word lies, in any state reached. */
#define RUNNING_WHILE_HELD (holders == 0 || word == RUNNING || word == RUNNING_WITH_WAITERS)
#define INITIALIZED_AFTER_SUCCESS (holders != 0 || !succeeded || word == (the_context | INITIALIZED))
#define FRESH_OTHERWISE (holders != 0 || succeeded || word == FRESH)
#define CONTEXT_BITS_CLEAR ((the_context & STATE_MASK) == 0)
active proctype monitor()
{
end:
    do
    :: atomic { !RUNNING_WHILE_HELD -> CHECK(running_while_held, RUNNING_WHILE_HELD) }
    :: atomic { !INITIALIZED_AFTER_SUCCESS ->
                CHECK(initialized_after_success, INITIALIZED_AFTER_SUCCESS) }
    :: atomic { !FRESH_OTHERWISE -> CHECK(fresh_otherwise, FRESH_OTHERWISE) }
    :: atomic { !CONTEXT_BITS_CLEAR -> CHECK(context_bits_clear, CONTEXT_BITS_CLEAR) }
    od
}
