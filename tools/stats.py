"""The statistics of a comparison of two runs, as pure functions of the
processes' figures (seconds, one per process), so that a test can pin them
down on known numbers.

Why these: on these machines each process sits on a level of its own (where
the host puts its threads), whole processes differing by up to several times
while the rounds inside one agree to a few percent. The samples are therefore
the processes' figures, few of them (/repeat:5 gives five) and not normal:
often two or three levels. The Mann-Whitney U test assumes no shape, and with
so few samples its exact distribution is cheap to count, so its p is exact
and its least possible p is known in closed form: 2 / C(n + m, n). A tool can
then say when no verdict is possible at all (three processes a side: 0.1),
instead of calling "same" on a test that could not have failed. A bootstrap
or a t test would claim more than five samples hold. The interval on the
ratio comes from the same test (the shifts of log time it does not reject), so
that a 95% interval excludes 1 exactly when the row's own p is below 0.05.
"""
import math
from functools import lru_cache
from statistics import NormalDist

ALPHA = 0.05
# Beyond this many pairs the exact counts cost more than they tell: the
# normal approximation is then within a hair of them.
EXACT_PAIRS = 10000
# Up to this many values in all, C(n + m, n) is counted as a whole number
# (under 2^1000, a float's range, and microseconds to count); beyond, its
# logarithm is summed instead, which neither overflows nor takes the seconds
# that counting C(2 * 10^5, 10^5) does.
EXACT_ORDERS = 1000


def trimmed_mean(times):
    """The mean without the fastest and the slowest time (of three or more):
    a process's figure, as the program computes it from its twelve rounds."""
    times = sorted(times)
    if len(times) >= 3:
        times = times[1:-1]
    return math.fsum(times) / len(times)


@lru_cache(maxsize=None)
def u_counts(n, m):
    """How many of the C(n + m, n) orders of n and m values give each U from
    0 to n * m: the coefficients of the Gaussian binomial [n + m, n] in q,
    the product over i = 1..n of (1 - q^(m + i)) / (1 - q^i)."""
    if n > m:
        n, m = m, n
    top = n * m
    c = [1] + [0] * top
    for i in range(1, n + 1):
        k = m + i
        for j in range(top, k - 1, -1):  # times (1 - q^k); terms past top vanish in the end
            c[j] -= c[j - k]
        for j in range(i, top + 1):      # over (1 - q^i)
            c[j] += c[j - i]
    return tuple(c)


def u_statistic(a, b):
    """The pairs (x of a, y of b) with y > x, a tie counting one half."""
    return sum(1.0 if y > x else 0.5 if y == x else 0.0 for x in a for y in b)


def log_orders(n, m):
    """The natural logarithm of C(n + m, n), the orders of n and m values."""
    return math.lgamma(n + m + 1) - math.lgamma(n + 1) - math.lgamma(m + 1)


def least_p(n, m):
    """The smallest two-sided p the U test can give with n and m samples:
    2 / C(n + m, n), exact (a whole number's quotient, rounded once) up to
    EXACT_ORDERS values, from its logarithm beyond, where it is far below
    any alpha (2e-300 at 500 a side) and only its size matters."""
    if n + m <= EXACT_ORDERS:
        return min(1.0, 2 / math.comb(n + m, n))
    return min(1.0, math.exp(math.log(2) - log_orders(n, m)))


def u_test(a, b):
    """The two-sided p of the Mann-Whitney U test of a against b: exact
    (counted) up to EXACT_PAIRS pairs, the normal approximation with its
    continuity and tie corrections beyond."""
    n, m = len(a), len(b)
    u = u_statistic(a, b)
    if n * m <= EXACT_PAIRS:
        c = u_counts(n, m)
        total = math.comb(n + m, n)
        below = sum(c[: math.floor(u) + 1]) / total
        above = sum(c[math.ceil(u):]) / total
        return min(1.0, 2 * min(below, above))
    values = sorted(list(a) + list(b))
    ties = 0
    i = 0
    while i < len(values):
        j = i
        while j < len(values) and values[j] == values[i]:
            j += 1
        ties += (j - i) ** 3 - (j - i)
        i = j
    sd = math.sqrt(n * m / 12.0 * ((n + m + 1) - ties / ((n + m) * (n + m - 1))))
    if sd == 0:
        return 1.0
    z = (abs(u - n * m / 2.0) - 0.5) / sd
    return min(1.0, math.erfc(max(z, 0.0) / math.sqrt(2)))


def log_differences(a, b):
    return sorted(math.log(y) - math.log(x) for x in a for y in b if x > 0 and y > 0)


def ratio_estimate(a, b):
    """B/A: the median of the ratios of every b to every a (the
    Hodges-Lehmann estimate of the shift in log time): a and b of one
    figure each give b / a."""
    d = log_differences(a, b)
    if not d:
        return math.inf if any(y > 0 for y in b) else 1.0
    k = len(d)
    middle = d[k // 2] if k % 2 else (d[k // 2 - 1] + d[k // 2]) / 2
    return math.exp(middle)


def ratio_interval(a, b, level=1 - ALPHA):
    """The interval on B/A at this level: the ratios whose shift of log time
    the U test does not reject (Moses), or None when n and m are too few for
    any (three and three: the least p, 0.1, is above 0.05)."""
    n, m = len(a), len(b)
    d = log_differences(a, b)
    if len(d) != n * m or least_p(n, m) > 1 - level:
        return None
    tail = (1 - level) / 2
    if n * m <= EXACT_PAIRS:
        c = u_counts(n, m)
        total = math.comb(n + m, n)
        # The largest k with P(U <= k - 1) <= tail: the interval is from the
        # k-th smallest difference to the k-th largest.
        k, below = 0, 0
        while k < len(c) and (below + c[k]) / total <= tail:
            below += c[k]
            k += 1
    else:
        z = -NormalDist().inv_cdf(tail)
        k = math.floor(n * m / 2.0 - z * math.sqrt(n * m * (n + m + 1) / 12.0))
    if k < 1:
        return None
    return math.exp(d[k - 1]), math.exp(d[n * m - k])


def benjamini_hochberg(ps):
    """Each p corrected for the len(ps) tested together (Benjamini-Hochberg:
    the q at or below which a row is called keeps the expected share of
    false calls among the calls at that level, and where nothing changed,
    the chance of any call at all). Chosen over Holm because the rows of one
    changed kernel change together (every size, alone and on every thread):
    Benjamini-Hochberg calls them as their number grows, where Holm asks
    every one for p < alpha / rows, which five processes a side cannot give
    once more than six rows are tested."""
    m = len(ps)
    order = sorted(range(m), key=lambda i: ps[i])
    q = [1.0] * m
    smallest = 1.0
    for rank in range(m, 0, -1):
        i = order[rank - 1]
        smallest = min(smallest, ps[i] * m / rank)
        q[i] = smallest
    return q


def processes_needed(p):
    """The fewest processes a side whose least p is at or below p."""
    n = 2
    while least_p(n, n) > p:
        n += 1
    return n


# The verdicts on a row, and the reasons it gets none.
SLOWER, FASTER, SAME = "slower", "faster", "same"
ONE_PROCESS, TOO_FEW, UNCLEAR = "one process", "too few processes", "unclear"


def within(interval, min_change):
    """Whether both ends of an interval on B/A lie less than min_change
    percent from 1: the change it allows is below the noise threshold."""
    return interval is not None and all(abs(end - 1) * 100 < min_change for end in interval)


def verdict(n, m, ratio, interval, q, tested, alpha=ALPHA, min_change=5.0):
    """The verdict on a row of n and m processes, B/A `ratio` with its
    interval, q its p corrected for the `tested` rows tested with it (None
    where it was not tested): SLOWER or FASTER where q < alpha and the ratio
    lies min_change percent or more from 1; SAME where the interval lies
    within min_change percent of 1, and only there: a row the test did not
    call is not thereby the same. Otherwise the reason there is none:
    ONE_PROCESS on a side; TOO_FEW where the least p, corrected as one row
    alone among the tested (least_p * tested), is at or above alpha, so that
    no processes of these counts could have been called; UNCLEAR where they
    could, but these were neither called nor shown within the threshold."""
    if min(n, m) < 2:
        return ONE_PROCESS
    if q is not None and q < alpha and abs(ratio - 1) * 100 >= min_change:
        return SLOWER if ratio > 1 else FASTER
    if within(interval, min_change):
        return SAME
    if least_p(n, m) * max(1, tested) >= alpha:
        return TOO_FEW
    return UNCLEAR

