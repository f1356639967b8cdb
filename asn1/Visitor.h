/*
 * Routes a value to the handler for its type: a non-virtual visit overload, chosen at compile time
 * from the static type, forwards to the virtual do_visit for that type. SEQUENCE has no do_visit
 * partner; its visit is defined out of line and works through the pre-visit, root and extension
 * hooks. Visitor gives the result of that walk as an int code and carries a CoderEnv pointer,
 * while ConstVisitor gives a bool and carries no environment. A decoder has to supply the pure
 * handlers of Visitor, whereas a ConstVisitor subclass overrides just those it needs.
 */
#ifndef ASN1_VISITOR_H
#define ASN1_VISITOR_H

// Double dispatch over the value classes: Visitor for modifiable values (the decoders),
// ConstVisitor for read-only ones (the encoders and the writer). A SEQUENCE is walked
// by a fixed, non-virtual walk that calls the virtual hooks below.

namespace ASN1 {

// Forward declarations are enough because the visitors take values by reference and the inline
// bodies pass them on untouched. A body that calls a member of a value needs the full class and
// cannot go in this header as it stands.
class AbstractData;
class Null;
class BOOLEAN;
class INTEGER;
class IntegerWithNamedNumber;
class ENUMERATED;
class OBJECT_IDENTIFIER;
class BIT_STRING;
class OCTET_STRING;
class AbstractString;
class BMPString;
class CHOICE;
class SEQUENCE;
class SEQUENCE_OF_Base;
class OpenData;
class TypeConstrainedOpenData;
class GeneralizedTime;
class CoderEnv;

// A subclass that overrides one do_visit hides the other overloads in its own scope. Calls through
// visit still reach them, since the name is looked up here in the base.
class Visitor {
public:
    // Codes of the SEQUENCE hooks and walk.
    enum { FAIL = 0, STOP = 1, NO_EXTENSION = 2, CONTINUE = 3 };

    explicit Visitor(CoderEnv* env = nullptr) : env(env) {}
    virtual ~Visitor() = default;

    CoderEnv* get_env() const { return env; }

    bool visit(Null& value) { return do_visit(value); }
    bool visit(BOOLEAN& value) { return do_visit(value); }
    bool visit(INTEGER& value) { return do_visit(value); }
    bool visit(IntegerWithNamedNumber& value) { return do_visit(value); }
    bool visit(ENUMERATED& value) { return do_visit(value); }
    bool visit(OBJECT_IDENTIFIER& value) { return do_visit(value); }
    bool visit(OCTET_STRING& value) { return do_visit(value); }
    bool visit(BIT_STRING& value) { return do_visit(value); }
    bool visit(AbstractString& value) { return do_visit(value); }
    bool visit(BMPString& value) { return do_visit(value); }
    bool visit(CHOICE& value) { return do_visit(value); }
    bool visit(SEQUENCE_OF_Base& value) { return do_visit(value); }
    bool visit(OpenData& value) { return do_visit(value); }
    bool visit(TypeConstrainedOpenData& value) { return do_visit(value); }
    bool visit(GeneralizedTime& value) { return do_visit(value); }
    // Unlike its siblings this returns a code. FAIL is the one code equal to zero, so testing the
    // result as a bool takes STOP (1) and NO_EXTENSION (2) for success as well as CONTINUE (3).
    int visit(SEQUENCE& seq);

    virtual bool do_visit(Null& value) = 0;
    virtual bool do_visit(BOOLEAN& value) = 0;
    virtual bool do_visit(INTEGER& value) = 0;
    // Not pure, unlike the other do_visit handlers of this class, so a subclass may leave it out.
    virtual bool do_visit(IntegerWithNamedNumber& value);
    virtual bool do_visit(ENUMERATED& value) = 0;
    virtual bool do_visit(OBJECT_IDENTIFIER& value) = 0;
    virtual bool do_visit(OCTET_STRING& value) = 0;
    virtual bool do_visit(BIT_STRING& value) = 0;
    virtual bool do_visit(AbstractString& value) = 0;
    virtual bool do_visit(BMPString& value) = 0;
    virtual bool do_visit(CHOICE& value) = 0;
    virtual bool do_visit(SEQUENCE_OF_Base& value) = 0;
    virtual bool do_visit(OpenData& value) = 0;
    // No visit overload forwards here: a second pass over an OpenData has to call this hook
    // directly.
    virtual bool do_revisit(OpenData& value) = 0;
    virtual bool do_visit(TypeConstrainedOpenData& value) = 0;
    virtual bool do_visit(GeneralizedTime& value) = 0;

    virtual int preVisitExtensionRoots(SEQUENCE&) { return CONTINUE; }
    // The default refuses the field, so a visitor that is to accept SEQUENCE fields must override
    // this; the pre-visit hook lets the walk go on by default.
    virtual int visitExtensionRoot(SEQUENCE&, int /*fieldIndex*/, int /*optionalId*/) {
        return FAIL;
    }
    virtual int preVisitExtensions(SEQUENCE&) { return CONTINUE; }
    virtual int visitKnownExtension(SEQUENCE&, int /*fieldIndex*/, int /*optionalId*/) {
        return FAIL;
    }
    // STOP is non-zero, so the default does not count as a failure.
    virtual int visitUnknownExtensions(SEQUENCE&) { return STOP; }

private:
    // Not owned: the destructor leaves it alone, so the environment must outlive its use through
    // get_env. It is null when the constructor got no argument.
    CoderEnv* env;
};

class ConstVisitor {
public:
    ConstVisitor() = default;
    virtual ~ConstVisitor() = default;

    bool visit(Null const& value) { return do_visit(value); }
    bool visit(BOOLEAN const& value) { return do_visit(value); }
    bool visit(INTEGER const& value) { return do_visit(value); }
    bool visit(IntegerWithNamedNumber const& value) { return do_visit(value); }
    bool visit(ENUMERATED const& value) { return do_visit(value); }
    bool visit(OBJECT_IDENTIFIER const& value) { return do_visit(value); }
    bool visit(BIT_STRING const& value) { return do_visit(value); }
    bool visit(OCTET_STRING const& value) { return do_visit(value); }
    bool visit(AbstractString const& value) { return do_visit(value); }
    bool visit(BMPString const& value) { return do_visit(value); }
    bool visit(CHOICE const& value) { return do_visit(value); }
    bool visit(OpenData const& value) { return do_visit(value); }
    bool visit(GeneralizedTime const& value) { return do_visit(value); }
    bool visit(SEQUENCE_OF_Base const& value) { return do_visit(value); }
    bool visit(SEQUENCE const& seq);

    // Accepts without doing anything. Overload resolution prefers an exact type match, so this is
    // chosen just for arguments whose static type has no closer overload.
    virtual bool do_visit(AbstractData const&) { return true; }
    virtual bool do_visit(Null const& value);
    virtual bool do_visit(BOOLEAN const& value);
    virtual bool do_visit(INTEGER const& value);
    virtual bool do_visit(IntegerWithNamedNumber const& value);
    virtual bool do_visit(ENUMERATED const& value);
    virtual bool do_visit(OBJECT_IDENTIFIER const& value);
    virtual bool do_visit(BIT_STRING const& value);
    virtual bool do_visit(OCTET_STRING const& value);
    virtual bool do_visit(AbstractString const& value);
    virtual bool do_visit(BMPString const& value);
    virtual bool do_visit(CHOICE const& value);
    virtual bool do_visit(OpenData const& value);
    virtual bool do_visit(GeneralizedTime const& value);
    virtual bool do_visit(SEQUENCE_OF_Base const& value);

    virtual bool preVisitExtensionRoots(SEQUENCE const& seq);
    // These hooks have two outcomes, with no counterpart to STOP or NO_EXTENSION. As in Visitor,
    // the field hooks refuse by default.
    virtual bool visitExtensionRoot(SEQUENCE const&, int /*fieldIndex*/) { return false; }
    virtual bool preVisitExtensions(SEQUENCE const&) { return true; }
    virtual bool visitKnownExtension(SEQUENCE const&, int /*fieldIndex*/) { return false; }
    virtual bool afterVisitSequence(SEQUENCE const&) { return true; }
};

} // namespace ASN1

#endif
