#!/usr/bin/env escript
%% Compiles CrossCheck.asn for aligned PER with Erlang's asn1 application and prints
%% the encoding of every value below as "<case> <hex>", one line each.
%%! -noshell

main([AsnFile, OutDir]) ->
    ok = asn1ct:compile(AsnFile, [per, {outdir, OutDir}]),
    true = code:add_patha(OutDir),
    lists:foreach(fun({Name, Type, Value}) ->
                          {ok, Bin} = 'CrossCheck':encode(Type, Value),
                          io:format("~s ~s~n", [Name, hex(Bin)])
                  end, values()).

hex(Bin) -> lists:flatten([io_lib:format("~2.16.0B", [B]) || <<B>> <= Bin]).

values() ->
    [{"MessageSeqSlotError", 'Message', {'Message', 7, 3, {response, {error, slotNotExists}}}},
     {"MessageSuccess", 'Message', {'Message', asn1_NOVALUE, asn1_NOVALUE, {response, {success, 'NULL'}}}},
     {"MessageCommand", 'Message', {'Message', -300, 1023, {command, {ping, 'NULL'}}}},
     {"MessageSignal", 'Message', {'Message', 2147483647, asn1_NOVALUE, {signal, {pong, 'NULL'}}}},
     {"NumbersHigh", 'Numbers', {'Numbers', true, 15, 255, 254, 65535, 4294967295, 127, -2147483648}},
     {"NumbersMixed", 'Numbers', {'Numbers', false, 9, 128, 17, 4660, 3000000000, -128, 100000}},
     {"NumbersLow", 'Numbers', {'Numbers', true, 0, 0, 0, 0, 0, 0, 0}},
     {"NumbersMiddle", 'Numbers', {'Numbers', false, 1, 1, 1, 256, 65536, -1, -129}},
     {"ExtendedNone", 'Extended', {'Extended', 5, asn1_NOVALUE, asn1_NOVALUE, asn1_NOVALUE}},
     {"ExtendedThird", 'Extended', {'Extended', asn1_NOVALUE, asn1_NOVALUE, asn1_NOVALUE, "hi"}},
     {"ExtendedAll", 'Extended', {'Extended', 15, 1000, true, "abc"}},
     {"ExtChoiceRoot", 'ExtChoice', {b, 5}},
     {"ExtChoiceExtension", 'ExtChoice', {c, "xyz"}},
     {"Name64Short", 'Name64', "abc"},
     {"Name64Full", 'Name64', lists:duplicate(64, $n)},
     {"ShortText", 'ShortText', {'ShortText', true, "a"}},
     {"ShortOctets", 'ShortOctets', {'ShortOctets', true, <<1, 2>>}},
     {"IntList", 'IntList', [1, -2, 300]},
     {"IntListEmpty", 'IntList', []},
     {"TextList", 'TextList', ["hi", ""]},
     {"OctetsEmpty", 'Octets', <<>>},
     {"OctetsOne", 'Octets', <<16#AB>>},
     {"OctetsLong", 'Octets', binary:copy(<<16#5A>>, 200)},
     {"Numeric", 'Numeric', "12 3"},
     {"Printable", 'Printable', "Ab"},
     {"Oid", 'Oid', {1, 2, 840, 113549}},
     {"BitsThree", 'Bits', <<1:1, 0:1, 1:1>>},
     {"BitsSeventeen", 'Bits', <<16#FF, 16#00, 1:1>>},
     {"Bmp", 'Bmp', [{0, 0, 0, $A}, {0, 0, 4, 16#16}]},
     {"Time", 'Time', "20231224153045.500Z"}].
