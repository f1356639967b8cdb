#!/usr/bin/python3
"""Judges BER encodings with pyasn1, an independent X.690 codec.

Arguments: NAME=HEX, one per case. For each case it prints one line
"NAME VERDICT REFERENCE": VERDICT is "equal" when pyasn1 decodes HEX (using all of
it) into the reference value of NAME, else a short reason; REFERENCE is pyasn1's
own DER encoding of that value in hexadecimal.
"""

import sys

from pyasn1.codec.ber import decoder
from pyasn1.codec.der import encoder
from pyasn1.type import char, namedtype, tag, univ, useful


def implicit(number):
    return tag.Tag(tag.tagClassContext, tag.tagFormatSimple, number)


def explicit(number):
    return tag.Tag(tag.tagClassContext, tag.tagFormatConstructed, number)


def field(name, asn1_type, number, optional=False):
    """A field or alternative under an automatic tag: a CHOICE gets an explicit one."""
    if isinstance(asn1_type, univ.Choice):
        tagged = asn1_type.subtype(explicitTag=explicit(number))
    else:
        tagged = asn1_type.subtype(implicitTag=implicit(number))
    kind = namedtype.OptionalNamedType if optional else namedtype.NamedType
    return kind(name, tagged)


class Command(univ.Choice):
    componentType = namedtype.NamedTypes(field("ping", univ.Null(), 0))


class Response(univ.Choice):
    componentType = namedtype.NamedTypes(
        field("success", univ.Null(), 0), field("error", univ.Enumerated(), 1))


class Signal(univ.Choice):
    componentType = namedtype.NamedTypes(field("pong", univ.Null(), 0))


class PDU(univ.Choice):
    componentType = namedtype.NamedTypes(
        field("command", Command(), 0),
        field("response", Response(), 1),
        field("signal", Signal(), 2))


class Message(univ.Sequence):
    componentType = namedtype.NamedTypes(
        field("seq", univ.Integer(), 0, optional=True),
        field("slot", univ.Integer(), 1, optional=True),
        field("pdu", PDU(), 2))


class Extended(univ.Sequence):
    componentType = namedtype.NamedTypes(
        field("opt", univ.Integer(), 0, optional=True),
        field("x1", univ.Integer(), 1, optional=True),
        field("x2", univ.Boolean(), 2, optional=True),
        field("x3", char.IA5String(), 3, optional=True))


class ExtChoice(univ.Choice):
    componentType = namedtype.NamedTypes(
        field("a", univ.Null(), 0),
        field("b", univ.Integer(), 1),
        field("c", char.IA5String(), 2))


class IntList(univ.SequenceOf):
    componentType = univ.Integer()


class TextList(univ.SequenceOf):
    componentType = char.IA5String()


class ChoiceList(univ.SequenceOf):
    componentType = ExtChoice()


def message(seq=None, slot=None, error=None):
    value = Message()
    if seq is not None:
        value["seq"] = seq
    if slot is not None:
        value["slot"] = slot
    if error is None:
        value["pdu"]["command"]["ping"] = ""
    else:
        value["pdu"]["response"]["error"] = error
    return value


def extended():
    value = Extended()
    value["opt"] = 5
    value["x1"] = 9
    value["x3"] = "z"
    return value


def choice_list():
    value = ChoiceList()
    first = ExtChoice()
    first["b"] = 5
    second = ExtChoice()
    second["a"] = ""
    value.extend([first, second])
    return value


def integers(*numbers):
    value = IntList()
    value.extend(numbers)
    return value


def texts(*strings):
    value = TextList()
    value.extend(strings)
    return value


CASES = {
    "int_0": lambda: univ.Integer(0),
    "int_127": lambda: univ.Integer(127),
    "int_128": lambda: univ.Integer(128),
    "int_m128": lambda: univ.Integer(-128),
    "int_m129": lambda: univ.Integer(-129),
    "int_max": lambda: univ.Integer(2147483647),
    "int_min": lambda: univ.Integer(-2147483648),
    "bool_true": lambda: univ.Boolean(True),
    "bool_false": lambda: univ.Boolean(False),
    "null": lambda: univ.Null(""),
    "enum_3": lambda: univ.Enumerated(3),
    "enum_m1": lambda: univ.Enumerated(-1),
    "oid": lambda: univ.ObjectIdentifier("1.2.840.113549"),
    "bits_12": lambda: univ.BitString("'101100001111'B"),
    "bits_0": lambda: univ.BitString("''B"),
    "octets_300": lambda: univ.OctetString(bytes(range(256)) + bytes(44)),
    "ia5": lambda: char.IA5String("hello"),
    "bmp": lambda: char.BMPString("\u0416ab"),
    "time": lambda: useful.GeneralizedTime("19991231235959Z"),
    "message_error": lambda: message(seq=7, slot=3, error=3),
    "message_ping": lambda: message(),
    "extended": extended,
    "int_list": lambda: integers(1, -1, 300),
    "text_list": lambda: texts("a", ""),
    "choice_list": choice_list,
}


def judge(reference, octets):
    try:
        decoded, rest = decoder.decode(octets, asn1Spec=reference.clone())
    except Exception as error:  # pyasn1 raises its own error classes
        return "error:" + type(error).__name__
    if rest:
        return "trailing-octets"
    return "equal" if decoded == reference else "mismatch"


def main():
    for argument in sys.argv[1:]:
        name, _, hexadecimal = argument.partition("=")
        reference = CASES[name]()
        verdict = judge(reference, bytes.fromhex(hexadecimal))
        print(name, verdict, encoder.encode(reference).hex().upper())


if __name__ == "__main__":
    main()
