// Writes quillmont-capi/tests/data/occt_xcaf_tree.tsv: what Open CASCADE's XCAF reader
// (STEPCAFControl_Reader with names, colours and layers) makes of every STEP file of the corpus,
// the reference the C interface's corpus test holds our scenes against. A peer run by hand,
// from the repository root (the output goes to the standard output):
//   build-release/bench/occt_xcaf_tree ../shared/corpus/step
// Each file is read in a child process, so a reader that aborts marks its file "crash".

#ifdef QUILLMONT_HAVE_OCCT

#include <sys/wait.h>
#include <unistd.h>
#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <TDF_Label.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shape.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Trsf.hxx>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Areas and volumes to 7 digits, translations to 6, rotations to 4.
std::string number(double v, int digits = 7) {
    // A double in this format is far shorter than 32 characters at the digit counts used here, so
    // nothing is cut off.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    return buf;
}

// The label's name in UTF-8.
std::string label_name(const TDF_Label& label) {
    // A label without a name attribute gives an empty string, which leaves the name column of its
    // line empty.
    Handle(TDataStd_Name) name;
    if (!label.FindAttribute(TDataStd_Name::GetID(), name)) return {};
    const TCollection_ExtendedString& text = name->Get();
    // The extra character is room for the terminating zero that ToUTF8CString writes. The resize
    // below then trims the string to the length it returns.
    std::string out(static_cast<std::size_t>(text.LengthOfCString()) + 1, '\0');
    Standard_PCharacter at = out.data();
    out.resize(static_cast<std::size_t>(text.ToUTF8CString(at)));
    return out;
}

// The surface colour wins over the general one, and a label with neither gives no value, so the
// caller can tell a missing colour from a black one.
std::optional<Quantity_Color> surface_colour(const Handle(XCAFDoc_ColorTool) & colours,
                                             const TDF_Label& label) {
    Quantity_Color c;
    if (colours->GetColor(label, XCAFDoc_ColorSurf, c) ||
        colours->GetColor(label, XCAFDoc_ColorGen, c))
        return c;
    return std::nullopt;
}

// Walks the assembly tree depth first and gathers the text of one file in `out`. walk goes down
// through assemblies, leaf settles colour and placement of a simple shape, and line writes the
// result.
struct Walk {
    Handle(XCAFDoc_ShapeTool) shapes;
    Handle(XCAFDoc_ColorTool) colours;
    std::string out;

    void line(const std::string& name, const TopoDS_Shape& shape, const gp_Trsf& t, bool visible,
              const std::optional<Quantity_Color>& colour) {
        std::string rotation = "I";
        bool identity = true;
        std::string rows;
        for (int i = 1; i <= 3; ++i) {
            for (int j = 1; j <= 3; ++j) {
                const double v = t.Value(i, j);
                if (std::fabs(v - (i == j ? 1.0 : 0.0)) > 1e-9) identity = false;
                if (!rows.empty()) rows += ",";
                rows += number(v, 4);
            }
        }
        if (!identity) rotation = rows;
        std::string rgb;
        if (colour) {
            double r = 0, g = 0, b = 0;
            colour->Values(r, g, b, Quantity_TOC_sRGB);
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.3f,%.3f,%.3f", r, g, b);
            rgb = buf;
        }
        // The fourth column of the transformation holds the translation.
        out += "L\t" + name + "\t" + number(t.Value(1, 4), 6) + "," + number(t.Value(2, 4), 6) +
               "," + number(t.Value(3, 4), 6) + "\t" + rotation + "\t" + (visible ? "1" : "0") +
               "\t" + rgb + "\n";
        // A shape without solids, such as a lone face, gets its L line but no S line. The volume
        // is taken without its sign, since a solid with reversed orientation integrates to a
        // negative one.
        for (TopExp_Explorer e(shape, TopAbs_SOLID); e.More(); e.Next()) {
            GProp_GProps area, volume;
            BRepGProp::SurfaceProperties(e.Current(), area);
            BRepGProp::VolumeProperties(e.Current(), volume);
            out += "S\t" + number(area.Mass()) + "\t" + number(std::fabs(volume.Mass())) + "\n";
        }
    }

    // `instance` is the component that placed the label, when one did: its colour and
    // visibility come before the label's own. The shape's own location adds to the placement.
    void leaf(const TDF_Label& label, const TDF_Label& instance, const TopLoc_Location& at,
              bool visible) {
        const TopoDS_Shape shape = shapes->GetShape(label);
        std::optional<Quantity_Color> colour;
        // A root is walked with a null instance, so only its own label can supply the colour.
        if (!instance.IsNull()) colour = surface_colour(colours, instance);
        if (!colour) colour = surface_colour(colours, label);
        line(label_name(label), shape, (at * shape.Location()).Transformation(), visible, colour);
    }

    void walk(const TDF_Label& label, const TDF_Label& instance, const TopLoc_Location& at,
              bool visible, int depth) {
        // Bounds the recursion: roots start at depth 0, and anything deeper than 64 adds no line.
        if (depth > 64) return;
        // Visibility is combined with that of all levels above, so hiding an assembly hides
        // everything placed under it.
        visible = visible && colours->IsVisible(label);
        if (!shapes->IsAssembly(label)) {
            leaf(label, instance, at, visible);
            return;
        }
        TDF_LabelSequence components;
        XCAFDoc_ShapeTool::GetComponents(label, components);
        for (int i = 1; i <= components.Length(); ++i) {
            const TDF_Label c = components.Value(i);
            TDF_Label referred;
            if (!XCAFDoc_ShapeTool::GetReferredShape(c, referred)) continue;
            // The parent's placement stands on the left, so the component's own location is
            // applied first. The component is passed on as the instance of its direct target only:
            // if that is an assembly, its children get their own components instead, and a colour
            // set on the outer instance does not reach them.
            walk(referred, c, at * XCAFDoc_ShapeTool::GetLocation(c),
                 visible && colours->IsVisible(c), depth + 1);
        }
    }
};

// The lines of one file; the status line first.
std::string read_file(const fs::path& path) {
    Handle(TDocStd_Document) doc;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", doc);
    STEPCAFControl_Reader reader;
    // The modes decide what Transfer puts into the document, so they are set before it.
    reader.SetColorMode(true);
    reader.SetNameMode(true);
    reader.SetLayerMode(true);
    // A file that can't be read and one that reads but doesn't transfer are reported alike.
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone || !reader.Transfer(doc))
        return "refused\n";
    Walk w{XCAFDoc_DocumentTool::ShapeTool(doc->Main()),
           XCAFDoc_DocumentTool::ColorTool(doc->Main()),
           {}};
    // Free shapes are those no assembly refers to. Parts are reached through their components, so
    // a part placed twice gives two L lines.
    TDF_LabelSequence roots;
    w.shapes->GetFreeShapes(roots);
    for (int i = 1; i <= roots.Length(); ++i)
        w.walk(roots.Value(i), TDF_Label(), TopLoc_Location(), true, 0);
    return "ok\n" + w.out;
}

// Runs read_file in a child, so that an abort or a crash of the reader costs one file.
std::string read_isolated(const fs::path& path) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return "crash\n";
    const pid_t child = fork();
    if (child == 0) {
        // The child only writes to the pipe and the parent only reads from it, so each closes the
        // end it doesn't use.
        close(pipe_fds[0]);
        // The reader's own messages go to the standard output; the table must not get them.
        if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(1);
        const std::string text = read_file(path);
        (void)!write(pipe_fds[1], text.data(), text.size());
        // Leaves without running exit handlers or flushing the stdio buffers copied from the
        // parent.
        _exit(0);
    }
    // While the parent held a write end, its read would never see the end of the data.
    close(pipe_fds[1]);
    std::string text;
    char buf[65536];
    // The pipe is emptied before waiting for the child. A text larger than the pipe's buffer would
    // otherwise block the child in write and the parent in waitpid.
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A signal, a non-zero exit code or an empty text all count as a crash, and whatever text
    // arrived is dropped. A normal run sends at least its status line.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) return "crash\n";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // Without an argument the corpus folder set at build time is used.
    const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::path(QUILLMONT_CORPUS_DIR) / "step";
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::string ext = e.path().extension().string();
        // Lower-casing the extension lets .STP and .Step through as well. The unsigned char
        // parameter keeps tolower off negative values.
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (ext == ".stp" || ext == ".step") files.push_back(e.path());
    }
    // Directory order is unspecified; sorting keeps the table the same from run to run.
    std::sort(files.begin(), files.end());
    std::printf(
        "# Open CASCADE's XCAF reader (STEPCAFControl_Reader, names, colours and layers on) over "
        "the\n"
        "# STEP files of the corpus, written by bench/occt_xcaf_tree.cpp. Per file a line\n"
        "# 'F <path> <ok|refused|crash>', then one 'L' line per placed simple shape (name, "
        "translation in\n"
        "# mm, the 3x3 rotation row by row or I, visible 0/1, surface colour r,g,b in sRGB or "
        "empty) and one\n"
        "# 'S' line per solid it holds (BRepGProp area mm2 and volume mm3).\n");
    for (const fs::path& f : files) {
        const std::string text = read_isolated(f);
        // Each result begins with a status line, so the newline is always found. "refused"
        // followed by a newline splits at 7 into the status and an empty rest.
        const std::size_t eol = text.find('\n');
        std::printf("F\t%s\t%s\n%s", fs::relative(f, root).string().c_str(),
                    text.substr(0, eol).c_str(), text.substr(eol + 1).c_str());
        // Sends this file's lines out before the next fork, so the next child doesn't inherit them
        // in its copy of the buffer.
        std::fflush(stdout);
    }
    return 0;
}

#else

#include <cstdio>

// Keeps the target building without the library; the non-zero exit code tells a calling script
// that no table was written.
int main() {
    std::fprintf(stderr, "occt_xcaf_tree: built without Open CASCADE\n");
    return 1;
}

#endif
