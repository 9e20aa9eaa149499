// The close question's text: checked on both editions.
#include "close_flow/close_flow.h"

#include <gtest/gtest.h>

#include <string>

namespace dorv {
namespace {

// Checks the question asked before closing, built from the number of conversations under way and
// of files with unsaved changes. A count of zero leaves its paragraph out, and two zeros give no
// text at all.
const std::string conversations_2 =
    "Há 2 conversa(s) com o Claude em andamento. Fechar agora interrompe o trabalho (o histórico "
    "é preservado).";
const std::string files_3 =
    "Há 3 arquivo(s) com alterações não salvas na tela Arquivos. Se fechar agora, essas "
    "alterações serão perdidas.";

TEST(ComposeCloseWarning, ParagraphsForWhatWouldBeLost) {
  EXPECT_EQ(compose_close_warning(0, 0), std::nullopt);
  EXPECT_EQ(compose_close_warning(2, 0), conversations_2 + "\n\nFechar mesmo assim?");
  EXPECT_EQ(compose_close_warning(0, 3), files_3 + "\n\nFechar mesmo assim?");
  // Conversations come first, with a blank line between paragraphs. The wording keeps "(s)" even
  // for 1.
  EXPECT_EQ(compose_close_warning(1, 1),
            "Há 1 conversa(s) com o Claude em andamento. Fechar agora interrompe o trabalho (o "
            "histórico é preservado).\n\nHá 1 arquivo(s) com alterações não salvas na tela "
            "Arquivos. Se fechar agora, essas alterações serão perdidas.\n\nFechar mesmo assim?");
}

}  // namespace
}  // namespace dorv
