#include "config/config.h"

#include "config/embedded.h"
#include "config/settings.h"

namespace dorv {
AppContext build_app_context() {
  const std::string product_name(settings::product_name);
  return AppContext{
      .product_name = product_name,
      .identifier = std::string(settings::identifier),
      .shell_texts =
          {
              .leave_page_question = "Sair desta página? As alterações que você fez podem não ser salvas.",
              .session_end_reason = "Há trabalho não salvo no " + product_name + ".",
              .save_dialog_title = "Salvar arquivo",
              .find_bar =
                  {
                      .hint = "Localizar na página",
                      .previous = "Resultado anterior",
                      .next = "Próximo resultado",
                      .close = "Fechar",
                      .no_match = "Nenhum resultado",
                      .one_match = "1 resultado",
                      .many_matches = "{n} resultados",
                  },
          },
      .content_security_policy = std::string(settings::content_security_policy),
      .window_icon_png = embedded::window_icon_png(),
      .frontend_files = embedded::frontend_files(),
  };
}

const AppContext& app_context() {
  static const AppContext context = build_app_context();
  return context;
}

}  // namespace dorv
