"""Summaries of figures measured round by round, shared by bench/measure.py and
bench/report.py: a figure is the median over the rounds, its spread the interquartile
range and the range (fastest to slowest round) of the same values."""

import statistics


def summary(values):
    """Median, quartiles, minimum and maximum of values, and how many there are."""
    values = sorted(values)
    if not values:
        raise ValueError("no values to summarize")
    if len(values) > 1:
        q1, _, q3 = statistics.quantiles(values, n=4, method="inclusive")
    else:
        q1 = q3 = values[0]
    return {"median": statistics.median(values), "q1": q1, "q3": q3,
            "min": values[0], "max": values[-1], "rounds": len(values)}


def per_round(a, b):
    """The ratios a[r] / b[r] of two figures measured in the same rounds."""
    if len(a) != len(b):
        raise ValueError(f"{len(a)} rounds against {len(b)}")
    return [x / y for x, y in zip(a, b)]


def inverse(values):
    """1 / v for each value: a ratio of times turned into a ratio of speeds, round by round."""
    return [1 / v for v in values]
