"""Reads a multipart/form-data body (RFC 7578) strictly enough to notice a malformed upload:
every line break must be CRLF, every part needs a Content-Disposition with a name, and the
body must end with the closing delimiter."""
from dataclasses import dataclass
import re


class FormError(ValueError):
    pass


@dataclass
class FormPart:
    name: str
    filename: str | None
    content_type: str | None
    content: bytes
    headers: list[tuple[str, str]]


def boundary_of(content_type_header):
    """The boundary named by a Content-Type header of multipart/form-data."""
    match = re.fullmatch(r'\s*multipart/form-data\s*;\s*boundary=("?)([^";]+)\1\s*', content_type_header or "")
    if not match:
        raise FormError("Content-Type is not multipart/form-data with a boundary: " + repr(content_type_header))
    return match.group(2)


def parse_form(body, boundary):
    """The parts of body in order."""
    delimiter = b"--" + boundary.encode("ascii")
    if not body.startswith(delimiter + b"\r\n"):
        raise FormError("body does not start with the boundary line")
    closing = b"\r\n" + delimiter + b"--\r\n"
    if not body.endswith(closing):
        raise FormError("body does not end with the closing boundary line and CRLF")
    inner = body[len(delimiter) + 2 : -len(closing)]
    return [parse_part(chunk) for chunk in inner.split(b"\r\n" + delimiter + b"\r\n")]


def parse_part(chunk):
    head, separator, content = chunk.partition(b"\r\n\r\n")
    if not separator:
        raise FormError("part has no empty line after its headers")
    headers = []
    for line in head.split(b"\r\n"):
        key, colon, value = line.decode("utf-8").partition(":")
        if not colon:
            raise FormError("malformed part header line: " + repr(line))
        headers.append((key.strip().lower(), value.strip()))
    fields = dict(headers)
    disposition = fields.get("content-disposition", "")
    if not disposition.startswith("form-data;"):
        raise FormError("part lacks Content-Disposition: form-data")
    params = dict(re.findall(r';\s*(\w+)="([^"]*)"', disposition))
    if "name" not in params:
        raise FormError("part has no name")
    return FormPart(params["name"], params.get("filename"), fields.get("content-type"), content, headers)
