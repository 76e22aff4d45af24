// Writes quillmont-iges/tests/data/occt_faces.tsv: what Open CASCADE's IGES reader
// (IGESControl_Reader, each entity transferred alone) makes of every independent B-spline,
// bounded and trimmed surface of the corpus IGES files: its face count and BRepGProp area in
// square millimetres, the reference the IGES reader's corpus test holds node meshes against.
// A peer run by hand, from the repository root (the table goes to the standard output):
//   build-release/bench/iges_occt_faces ../shared/corpus/iges
// Each file is read in a child process, so a reader that aborts marks its file "crash".

#ifdef QUILLMONT_HAVE_OCCT

#include <sys/wait.h>
#include <unistd.h>
#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESControl_Reader.hxx>
#include <IGESData_IGESEntity.hxx>
#include <IGESData_IGESModel.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Shape.hxx>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
    IGESControl_Reader reader;
    if (reader.ReadFile(path.string().c_str()) != IFSelect_RetDone) return "refused\n";
    const Handle(IGESData_IGESModel) model = reader.IGESModel();
    std::string out = "ok\n";
    for (Standard_Integer i = 1; i <= model->NbEntities(); ++i) {
        const Handle(IGESData_IGESEntity) e = model->Entity(i);
        const int type = e->TypeNumber();
        if (type != 128 && type != 143 && type != 144) continue;
        const int subordinate = e->SubordinateStatus();
        if (subordinate == 1 || subordinate == 3 || e->UseFlag() != 0) continue;
        reader.ClearShapes();
        long faces = 0;
        double area = 0.0;
        if (reader.TransferEntity(e)) {
            const TopoDS_Shape shape = reader.OneShape();
            for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) ++faces;
            GProp_GProps props;
            BRepGProp::SurfaceProperties(shape, props);
            area = props.Mass();
        }
        char line[160];
        std::snprintf(line, sizeof line, "%d\t%d\t%d\t%ld\t%.9g\n", model->DNum(e), type,
                      e->BlankStatus(), faces, area);
        out += line;
    }
    return out;
}

std::string read_isolated(const fs::path& path) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return "crash\n";
    std::fflush(stdout);  // the child must not write out what the parent buffered
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        // The reader's own messages go to the standard output; the table must not get them.
        if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(1);
        const std::string text = read_file(path);
        (void)!write(pipe_fds[1], text.data(), text.size());
        _exit(0);
    }
    close(pipe_fds[1]);
    std::string text;
    char buf[65536];
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) return "crash\n";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::path("../shared/corpus/iges");
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::printf(
        "# Open CASCADE's IGES reader over the corpus IGES files, written by "
        "bench/iges_occt_faces.cpp.\n"
        "# Per file 'F <path> <ok|refused|crash>', then per independent surface entity (128, "
        "143, 144):\n"
        "# directory pointer, type, blank status, faces transferred, area in mm^2.\n");
    for (const fs::path& path : files) {
        const std::string text = read_isolated(path);
        const std::size_t eol = text.find('\n');
        std::printf("F\t%s\t%s\n", fs::relative(path, root).string().c_str(),
                    text.substr(0, eol).c_str());
        std::fputs(text.substr(eol + 1).c_str(), stdout);
    }
    return 0;
}

#else

#include <cstdio>

int main() {
    std::fputs("built without Open CASCADE\n", stderr);
    return 1;
}

#endif
