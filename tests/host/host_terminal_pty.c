/* Two threads of a host show pictures on the same terminal at once. Each show switches the
 * terminal to raw input for its probe; if the two interleaved, the second would save the
 * first one's raw mode as the one to restore and leave the terminal raw. */
#define _DEFAULT_SOURCE
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "quillmont_viewer.h"

static const char kQuery[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
static const char kAnswer[] = "\x1b[?62;22c";

static void *show_one(void *ok) {
    static const float square[] = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1};
    static const uint32_t indices[] = {0, 1, 2, 0, 2, 3};
    quillmont_viewer_options options;
    quillmont_viewer_scene *scene = quillmont_viewer_scene_new("pty");
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.graphics = "blocks";
    options.width = 20;
    options.height = 8;
    *(int *)ok = scene != NULL && quillmont_viewer_scene_add_mesh(scene, square, NULL, 4, indices, 6, NULL, NULL) &&
                 quillmont_viewer_show(scene, &options);
    quillmont_viewer_scene_free(scene);
    return NULL;
}

/* The session on the terminal: two shows at once, then the terminal must be as it was. */
static int child(void) {
    pthread_t threads[2];
    int ok[2] = {0, 0};
    int i;
    struct termios mode;
    for (i = 0; i < 2; ++i) pthread_create(&threads[i], NULL, show_one, &ok[i]);
    for (i = 0; i < 2; ++i) pthread_join(threads[i], NULL);
    if (!ok[0] || !ok[1]) return 2;
    if (tcgetattr(STDIN_FILENO, &mode) != 0) return 3;
    if ((mode.c_lflag & (ICANON | ECHO)) != (ICANON | ECHO)) return 4;
    return 0;
}

int main(void) {
    int master = -1, status = 0;
    size_t seen = 0, answered = 0, used = 0;
    int waited = 0, rounds = 0;
    static char screen[1 << 20];
    const pid_t session = forkpty(&master, NULL, NULL, NULL);
    if (session < 0) {
        perror("forkpty");
        return 1;
    }
    if (session == 0) _exit(child());

    /* The terminal's side: it answers probes two at a time, or one that has waited 300 ms,
     * so that two shows that do overlap are sure to be in their probes together. */
    for (;;) {
        struct pollfd p;
        char *at;
        p.fd = master;
        p.events = POLLIN;
        p.revents = 0;
        if (poll(&p, 1, 50) > 0) {
            const ssize_t n = used + 1 < sizeof screen ? read(master, screen + used, sizeof screen - 1 - used) : 0;
            if (n <= 0) break; /* EIO once the session has ended */
            used += (size_t)n;
            screen[used] = '\0';
            seen = 0;
            for (at = strstr(screen, kQuery); at != NULL; at = strstr(at + 1, kQuery)) ++seen;
        }
        if (seen > answered && waited == 0) waited = 1;
        if (seen > answered && (seen - answered >= 2 || waited++ > 6)) {
            for (; answered < seen; ++answered) {
                if (write(master, kAnswer, sizeof kAnswer - 1) < 0 && errno != EINTR) break;
            }
            waited = 0;
        }
        if (++rounds > 2000) break; /* 100 s: something hangs */
    }
    waitpid(session, &status, 0);
    close(master);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "the session ended with status %d (2: a show failed, 4: the terminal was left raw)\n",
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        printf("0 passed, 1 failed\n");
        return 1;
    }
    printf("1 passed, 0 failed\n");
    return 0;
}
