"""What a refused call raises or warns with."""

from typing import Optional


class RefusedError(ValueError):
    """An export refused the call: it could not be served as asked.

    ``export`` names the export, ``status`` is what it returned (None when the
    chain was refused before it ran: a calling-order fault), ``reason`` says
    in one line why and what to change."""

    def __init__(self, export: str, status: Optional[int], reason: str) -> None:
        super().__init__(f"{export} refused the call: {reason}")
        self.export = export
        self.status = status
        self.reason = reason

    def __reduce__(self):  # keeps the fields across processes (Dask workers)
        return (type(self), (self.export, self.status, self.reason))


class RefusedWarning(UserWarning):
    """The warning of ``errors="warn"``: the same fields as RefusedError."""

    def __init__(self, export: str, status: Optional[int], reason: str) -> None:
        super().__init__(f"{export} refused the call: {reason}")
        self.export = export
        self.status = status
        self.reason = reason

    def __reduce__(self):
        return (type(self), (self.export, self.status, self.reason))


class ChainWarning(UserWarning):
    """A note on a chain: a parameter the call filled in because none was
    given (zg without a section source takes one section from the first bar)."""


ERRORS = ("raise", "warn", "ignore")


def check_errors_keyword(errors: str) -> None:
    if errors not in ERRORS:
        raise ValueError(f"errors: expected one of {', '.join(map(repr, ERRORS))}, got {errors!r}")
